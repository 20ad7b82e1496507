// Body records read straight from the text cursor, so that every rejection names the
// line and column where reading stopped, as clients that fix their requests need.
#include "web/api/body.hpp"

#include <array>
#include <cctype>
#include <span>

#include "json/reader.hpp"
#include "model/field_kinds.hpp"
#include "model/field_table.hpp"
#include "model/read_errors.hpp"
#include "web/transport/app.hpp"

namespace trovane::web {

namespace {

using model::Done;
using model::failed;

// Turns a request body into one of four records, or into the plain-text response that refuses it.
// Each decode function declares its record, builds a table of fields that refer to the record's
// members, and hands both to `decode`. That measures the nesting of the whole text, lets
// `model::read_table` fill the members through the table, and requires that nothing follows the
// value. An error travels back as a `json::ReadError` until `rejection` picks 400 or 422 from the
// start of its message, so the wording of the message decides the status.
constexpr std::size_t kMaxDepth = 128;

using BodyField = model::TableField;
using BodyShape = model::TableShape;

// Errors of well-formed JSON that does not fit the record, as opposed to syntax.
bool is_data_error(std::string_view message) {
  // The status rests on these exact prefixes: a message that starts with none of them counts as a
  // syntax error and ends as a 400.
  for (std::string_view start : {"invalid type:", "invalid value:", "invalid length", "missing field",
                                 "duplicate field", "unknown variant"})
    if (message.starts_with(start)) return true;
  return false;
}

// A field's own fault, named by its field.
Done in_field(std::string_view name, Done read) {
  // Syntax errors pass through without the name, since the fault lies in the text and not in the
  // field's value.
  if (read || !is_data_error(read.error().message)) return read;
  json::ReadError e = std::move(read.error());
  e.message = std::string(name) + ": " + e.message;
  return failed(std::move(e));
}

// Where the nesting first goes deeper than the limit, as a recursion error; values of
// unknown keys are skipped without a depth count of their own, so the whole text is
// measured here.
std::optional<json::ReadError> too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    }
    if (in_string) {
      // The character after a backslash is consumed here, so an escaped quote does not close the
      // string and an escaped backslash does not escape what follows it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 128th open level still passes and the 129th fails; `i + 1 - line_start` is the
      // one-based column of the bracket that opened it.
      if (++depth > kMaxDepth) return json::ReadError("recursion limit exceeded", line, i + 1 - line_start);
    } else if (c == ']' || c == '}') {
      // A stray closer must not wrap the unsigned count below zero; whether brackets match is left
      // to the reader.
      if (depth > 0) --depth;
    }
  }
  return std::nullopt;
}

Response rejection(const json::ReadError& error, std::span<const BodyField> fields) {
  std::string_view message = error.message;
  // `in_field` may have put the field's name first, which would hide the prefix. For `title:
  // invalid type: ...` the seven characters `title: ` are dropped for the test alone, and the
  // answer still shows them through `error.text()`.
  for (const BodyField& f : fields)
    if (message.starts_with(f.name) && message.substr(f.name.size()).starts_with(": "))
      message.remove_prefix(f.name.size() + 2);
  if (is_data_error(message))
    return text_response(422, "Failed to deserialize the JSON body into the target type: " + error.text());
  return text_response(400, "Failed to parse the request body as JSON: " + error.text());
}

Done read_body(std::string_view body, std::span<const BodyField> fields, const BodyShape& shape) {
  // Nesting is tested first, so a text that is too deep gets the recursion error even when an
  // earlier field is also wrong.
  if (auto deep = too_deep(body)) return failed(std::move(*deep));
  json::Reader r(body);
  if (auto read = model::read_table(r, fields, shape); !read) return read;
  return r.finish();
}

template <class T>
BodyResult<T> decode(std::string_view body, std::span<const BodyField> fields, const BodyShape& shape,
                     T&& record) {
  if (auto read = read_body(body, fields, shape); !read) return std::unexpected(rejection(read.error(), fields));
  // `record` is still the caller's own object: `std::move` at the call only casts, and the fields
  // write into that object during the read. Moving it out any earlier would lose what they write.
  return std::move(record);
}

// Each field's own fault is named by its field.
BodyField text(std::string_view name, std::string& out) {
  // The lambda keeps a reference to `out`, so the record must outlive the table that holds this
  // field.
  return {name, true,
          [name, &out](json::Reader& r) { return in_field(name, model::Kind<std::string>::read(r, out)); }};
}
BodyField optional_text(std::string_view name, std::optional<std::string>& out) {
  return {name, false, [name, &out](json::Reader& r) {
            return in_field(name, model::Kind<std::optional<std::string>>::read(r, out));
          }};
}

// A field that may be left out but, when given, is text: null is refused like any other
// value that is not a string.
BodyField optional_given_text(std::string_view name, std::optional<std::string>& out) {
  return {name, false, [name, &out](json::Reader& r) {
            std::string value;
            Done read = model::Kind<std::string>::read(r, value);
            // Assigned only on success, so a refused value leaves the optional unset.
            if (read) out = std::move(value);
            return in_field(name, std::move(read));
          }};
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) return false;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  };
  auto is_token = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
      if (!(std::isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos))
        return false;
    return true;
  };
  std::size_t start = value.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  value.remove_prefix(start);
  std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  std::string type = lower(value.substr(0, slash));
  std::string_view rest = value.substr(slash + 1);
  std::size_t end = rest.find_first_of("; \t");
  std::string subtype = lower(rest.substr(0, end));
  std::string_view params = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  std::size_t more = params.find_first_not_of(" \t");
  // Only blanks may stand between the subtype and the first `;`. For `application/json garbage`
  // the first non-blank after the subtype is `g`, so it is refused. What follows the `;` is not
  // parsed.
  if (more != std::string_view::npos && params[more] != ';') return false;
  // This also refuses `application/`, whose subtype is empty.
  if (!is_token(type) || !is_token(subtype)) return false;
  return type == "application" && (subtype == "json" || subtype.ends_with("+json"));
}

std::optional<Response> check_json_content_type(const Request& request) {
  auto type = request.header("content-type");
  if (type && is_json_content_type(*type)) return std::nullopt;
  return text_response(415, "Expected request with `Content-Type: application/json`");
}

Response body_too_large() {
  return text_response(413, "Failed to buffer the request body: length limit exceeded");
}

Response body_unreadable(const std::string& reason) {
  return text_response(400, "Failed to buffer the request body: " + reason);
}

BodyResult<ExportBody> decode_export_body(std::string_view body) {
  ExportBody out;
  std::array<BodyField, 4> fields = {text("provider", out.provider), text("session_id", out.session_id),
                                     optional_text("output_prefix", out.output_prefix),
                                     optional_given_text("format", out.format)};
  // `format` may be left off the end of the array form: `["p","s",null]` is accepted with it
  // unset, while two elements are a length error.
  return decode(body, fields, {"struct ExportBody", "struct ExportBody with 4 elements", 1}, std::move(out));
}

BodyResult<ImportBody> decode_import_body(std::string_view body) {
  ImportBody out;
  std::array<BodyField, 3> fields = {text("provider", out.provider), text("file_or_id", out.file_or_id),
                                     optional_text("to_dir", out.to_dir)};
  return decode(body, fields, {"struct ImportBody", "struct ImportBody with 3 elements"}, std::move(out));
}

BodyResult<SwitchBody> decode_switch_body(std::string_view body) {
  SwitchBody out;
  std::array<BodyField, 4> fields = {text("from", out.from), text("to", out.to),
                                     optional_text("session_id", out.session_id),
                                     optional_text("to_dir", out.to_dir)};
  return decode(body, fields, {"struct SwitchBody", "struct SwitchBody with 4 elements"}, std::move(out));
}

BodyResult<RenameBody> decode_rename_body(std::string_view body) {
  RenameBody out;
  std::array<BodyField, 1> fields = {text("title", out.title)};
  return decode(body, fields, {"struct RenameBody", "struct RenameBody with 1 element"}, std::move(out));
}

}  // namespace trovane::web
