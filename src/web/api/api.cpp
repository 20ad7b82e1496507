// The API handlers: inputs decoded first (a rejection never reaches an operation), the
// operation run inline, its result or outermost error message in the envelope.
#include "web/api/api.hpp"

#include <filesystem>

#include "json/writer.hpp"
#include "operations/interchange.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "settings/config.hpp"
#include "web/api/body.hpp"
#include "web/html/query.hpp"
#include "web/transport/app.hpp"
#include "web/transport/ids.hpp"

namespace trovane::web {

namespace {

// The body must already be JSON text; it is sent as given.
Response json_response(unsigned status, std::string body) {
  Response response;
  response.status = status;
  response.set_header("content-type", "application/json");
  response.body = std::move(body);
  return response;
}

// serialize appends to out, so only the commas and brackets are added here. No groups gives "[]".
std::string groups_json(const std::vector<ProviderGroup>& groups) {
  std::string out = "[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += ',';
    groups[i].serialize(out);
  }
  out += ']';
  return out;
}

// An absent value gives an empty list, whereas an empty string gives a list holding one empty
// name.
std::vector<std::string> providers_of(const std::optional<std::string>& value) {
  return value ? split_provider_list(*value) : std::vector<std::string>{};
}

Response list_sessions(const Request& request, const ServerContext& context) {
  auto query = decode_list_query(request.query);
  if (!query) return query_rejection(query.error());
  ListOptions options;
  options.providers = providers_of(query->provider);
  // The workspace parameter wins over dir, and dir over the server's current directory. If that
  // directory can't be read the option stays unset and the request goes on.
  if (query->workspace) {
    options.workspace = query->workspace;
  } else if (query->dir) {
    options.workspace = query->dir;
  } else if (auto cwd = platform::current_dir()) {
    options.workspace = platform::path_text(*cwd);
  }
  // Left out, all counts as false.
  options.all = query->all.value_or(false);
  auto groups = list_grouped_sessions(context.registry(), options);
  if (!groups) return api_error(500, groups.error());
  return api_ok(groups_json(*groups));
}

Response find(const Request& request, const ServerContext& context) {
  auto query = decode_find_query(request.query);
  if (!query) return query_rejection(query.error());
  // Unlike list_sessions there is no fallback to the current directory, so a request with no
  // filter is refused before the registry is searched.
  if (!query->dir && !query->session && !query->provider)
    return api_error(400, Error("At least one filter required: dir, session, or provider"));
  FindOptions options{providers_of(query->provider), query->dir, query->session};
  auto groups = find_sessions(context.registry(), options);
  if (!groups) return api_error(500, groups.error());
  return api_ok(groups_json(*groups));
}

Response get_session(const Request& request, const ServerContext& context) {
  // The params follow the order of the placeholders in the route: provider first, session id
  // second. Swapping them in the pattern would swap them here without a compile error.
  auto session = load_session(context.registry(), request.params[0], request.params[1]);
  // Whatever the reason the load failed, the answer is 404; the message tells the cases apart.
  if (!session) return api_error(404, session.error());
  std::string data;
  // A failure to serialize is answered as plain text and not in the JSON envelope, so a client
  // can't count on parsing the body of this 500.
  if (auto written = session->serialize_compact(data); !written)
    return text_response(500, written.error().message());
  return api_ok(std::move(data));
}

Response delete_one(const Request& request, const ServerContext& context) {
  auto done = delete_session(context.registry(), request.params[0], request.params[1]);
  if (!done) return api_error(500, done.error());
  // The inner quotes belong to the data: api_ok inserts its argument as it is, and a bare word
  // would not be valid JSON.
  return api_ok("\"deleted\"");
}

Response rename_one(const Request& request, const ServerContext& context) {
  auto body = decode_rename_body(request.body);
  // The decoder's error is already a finished Response, so it is handed on unchanged; the other
  // body handlers do the same.
  if (!body) return std::move(body.error());
  auto done = retitle_session(context.registry(), request.params[0], request.params[1], body->title);
  if (!done) return api_error(500, done.error());
  return api_ok("\"renamed\"");
}

// The id is a view, so the string it points to, usually in the decoded body, must outlive the
// check.
struct BodyId {
  IdKind kind;
  std::optional<std::string_view> id;  // absent: the body leaves it out
};

// A body's ids meet the check the path parameters meet: the first path-like one is
// refused before any operation sees it.
std::optional<Response> refuse_body_ids(std::initializer_list<BodyId> ids) {
  // Checked in the order given, so with two bad ids the caller hears about the first one listed.
  for (const BodyId& id : ids) {
    if (!id.id) continue;
    if (auto message = id_refusal(id.kind, *id.id)) return api_error(400, Error(*message));
  }
  return std::nullopt;
}

// An import names a file by its ending; anything else is a session id of the provider.
std::optional<std::string_view> import_session_id(const std::string& file_or_id) {
  // The endings are matched exactly, case included, so "a.JSON" counts as a session id. The view
  // returned points into the argument.
  if (file_or_id.ends_with(".vintu") || file_or_id.ends_with(".json")) return std::nullopt;
  return file_or_id;
}

// An export writes where it is told; over HTTP it stays below the server's directory.
bool prefix_stays_here(const std::string& prefix) {
  std::filesystem::path path(prefix);
  // Three tests, because on Windows a path can have a drive without being absolute, as "C:x" does,
  // or start at the root without a drive, as "\x" does.
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  // Compares whole components: "a/../b" is refused although it would end up inside, and "a..b"
  // passes because no component is exactly "..".
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

Response export_one(const Request& request, const ServerContext& context) {
  auto body = decode_export_body(request.body);
  if (!body) return std::move(body.error());
  // The views in this list point into body, which stays alive until the handler returns.
  if (auto refused = refuse_body_ids({{IdKind::provider, body->provider}, {IdKind::session, body->session_id}}))
    return std::move(*refused);
  if (body->output_prefix && !prefix_stays_here(*body->output_prefix))
    return api_error(400, Error("Output prefix must be a relative path without '..': " + *body->output_prefix));
  // Without a format the export runs as "both"; a missing prefix is passed on as missing.
  auto result = export_session(context.registry(), body->provider, body->session_id, body->output_prefix,
                               body->format.value_or("both"));
  if (!result) return api_error(500, result.error());
  std::string data;
  result->serialize(data);
  return api_ok(std::move(data));
}

Response import_one(const Request& request, const ServerContext& context) {
  auto body = decode_import_body(request.body);
  if (!body) return std::move(body.error());
  if (auto refused = refuse_body_ids(
          {{IdKind::provider, body->provider}, {IdKind::session, import_session_id(body->file_or_id)}}))
    return std::move(*refused);
  // file_or_id goes on as received; telling a file from an id above served only the id check.
  auto result = import_into_provider(context.registry(), body->provider, body->file_or_id, body->to_dir);
  if (!result) return api_error(500, result.error());
  std::string data;
  result->serialize(data);
  return api_ok(std::move(data));
}

Response switch_one(const Request& request, const ServerContext& context) {
  auto body = decode_switch_body(request.body);
  if (!body) return std::move(body.error());
  // Both providers are checked, the source before the target, and then the session id.
  if (auto refused = refuse_body_ids(
          {{IdKind::provider, body->from}, {IdKind::provider, body->to}, {IdKind::session, body->session_id}}))
    return std::move(*refused);
  auto result = switch_session(context.registry(), *body);
  if (!result) return api_error(500, result.error());
  std::string data;
  result->serialize(data);
  return api_ok(std::move(data));
}

Response workspaces(const Request&, const ServerContext&) {
  auto entries = settings::list_workspaces();
  if (!entries) return api_error(500, entries.error());
  std::string data;
  // The same function that writes the entries into the settings file, here with no indent
  // argument. The entries arrive already sorted, newest first.
  json::Writer w(data);
  settings::write_workspaces(w, *entries);
  return api_ok(std::move(data));
}

// Named in the routes that carry ids in their path, so a refused id gets the same 400 envelope as
// one refused in a body.
Response refuse_id(const std::string& message, const Request&, const ServerContext&) {
  return api_error(400, Error(message));
}

}  // namespace

// data is spliced in without quoting or checking, so it must be one complete JSON value. An empty
// string would leave "data": with nothing after it and break the envelope.
Response api_ok(std::string data) {
  return json_response(200, "{\"ok\":true,\"data\":" + data + "}");
}

Response api_error(unsigned status, const Error& error) {
  std::string body = "{\"ok\":false,\"error\":";
  // The message may hold quotes, backslashes or a path from the request, so it goes through
  // append_quoted and is not joined in raw.
  json::append_quoted(body, error.message());
  body += '}';
  return json_response(status, std::move(body));
}

std::vector<std::string> split_provider_list(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each comma ends a piece, and the text after the last comma is a piece too, even when empty:
  // "a, b" gives "a" and "b", "a," gives "a" and "", and "" gives a single "".
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string_view piece =
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    out.emplace_back(text::trim(piece));
    if (comma == std::string_view::npos) return out;
    // Start can equal the length after a final comma; find and substr both allow that, and the
    // next round adds the empty last piece.
    start = comma + 1;
  }
}

std::vector<Route> api_routes() {
  // One pattern serves GET, DELETE and PATCH. The three handlers read params[0] as the provider
  // and params[1] as the session id, so the placeholders must keep this order.
  const std::string item = "/api/v1/sessions/{provider}/{session_id}";
  // Reading answers anyone; a change is taken only from our own pages (or from a
  // program, which sends neither Origin nor Sec-Fetch-Site). An id that names a path is
  // refused in the API's own error shape.
  return {
      {.method = "GET", .pattern = "/api/v1/sessions", .handler = list_sessions},
      {.method = "GET", .pattern = item, .handler = get_session, .refuse_id = refuse_id},
      {.method = "DELETE", .pattern = item, .handler = delete_one, .origin_guard = true, .refuse_id = refuse_id},
      {.method = "PATCH",
       .pattern = item,
       .handler = rename_one,
       .body = Body::json,
       .origin_guard = true,
       .refuse_id = refuse_id},
      {.method = "POST",
       .pattern = "/api/v1/export",
       .handler = export_one,
       .body = Body::json,
       .origin_guard = true},
      {.method = "POST",
       .pattern = "/api/v1/import",
       .handler = import_one,
       .body = Body::json,
       .origin_guard = true},
      {.method = "POST",
       .pattern = "/api/v1/switch",
       .handler = switch_one,
       .body = Body::json,
       .origin_guard = true},
      {.method = "GET", .pattern = "/api/v1/find", .handler = find},
      {.method = "GET", .pattern = "/api/v1/workspaces", .handler = workspaces},
  };
}

}  // namespace trovane::web
