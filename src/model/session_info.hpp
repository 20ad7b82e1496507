// The two records that describe a session apart from its messages: how the
// interchange record came about (TrovaneMeta) and the session's identity (SessionInfo).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/datetime.hpp"

namespace trovane {

struct TrovaneMeta {
  std::string version;
  std::string converted_from;
  DateTime converted_at;
  std::string trovane_version;
  std::string source_session_id;
  std::string source_provider;
  std::optional<std::string> converted_by;

  friend bool operator==(const TrovaneMeta&, const TrovaneMeta&) = default;

  json::Value to_value() const;
  void serialize_compact(std::string& out) const;
  // Appends at the writer's current place (compact or pretty, as the writer was made).
  void serialize_pretty(json::Writer& writer) const;
  // Object or array form, straight from the text; the reader is left after the value.
  static json::Expected<TrovaneMeta> deserialize(json::Reader& reader);
  static json::Expected<TrovaneMeta> from_value(json::Value value);
};

// The meta block of a session just read from the store of `provider_id`: this format's
// version, the time of reading (now unless given) and this program's version.
TrovaneMeta make_meta(std::string_view provider_id, std::string source_session_id,
                      std::optional<DateTime> converted_at = std::nullopt);

struct SessionInfo {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> project_dir;
  std::optional<DateTime> created_at;
  std::optional<DateTime> last_active_at;
  std::optional<std::vector<std::string>> tags;

  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;

  json::Value to_value() const;
  void serialize_compact(std::string& out) const;
  void serialize_pretty(json::Writer& writer) const;
  static json::Expected<SessionInfo> deserialize(json::Reader& reader);
  static json::Expected<SessionInfo> from_value(json::Value value);
};

}  // namespace trovane
