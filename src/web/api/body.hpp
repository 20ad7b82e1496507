// The JSON request bodies of the API: the content-type test, the size limit, and the
// strict record reader with the plain-text rejections (415, 413, 400, 422).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "operations/session_ops.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

struct ExportBody {
  std::string provider;
  std::string session_id;
  std::optional<std::string> output_prefix;
  std::optional<std::string> format;  // "both" when not given
};

struct ImportBody {
  std::string provider;
  std::string file_or_id;
  std::optional<std::string> to_dir;
};

struct RenameBody {
  std::string title;
};

// Whether a content type is JSON: application/json or application/*+json, with any
// parameters, names compared without regard to case.
bool is_json_content_type(std::string_view value);
// The 415 answer when the request has no JSON content type.
std::optional<Response> check_json_content_type(const Request& request);

// 413 "Failed to buffer the request body: length limit exceeded".
Response body_too_large();
// 400 "Failed to buffer the request body: {reason}".
Response body_unreadable(const std::string& reason);

template <class T>
using BodyResult = std::expected<T, Response>;

// Each reads the whole body as one JSON value: an object (unknown keys skipped) or an
// array of the fields in order. Malformed JSON is a 400, JSON that does not fit the
// record a 422, each with the error's line and column.
BodyResult<ExportBody> decode_export_body(std::string_view body);
BodyResult<ImportBody> decode_import_body(std::string_view body);
BodyResult<SwitchBody> decode_switch_body(std::string_view body);
BodyResult<RenameBody> decode_rename_body(std::string_view body);

}  // namespace trovane::web
