// What an agent's store says about a message beyond its content: its source, model,
// token usage, and every further key (extra), kept and written back after them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/error.hpp"

namespace trovane {

struct SourceMetadata {
  std::string provider;
  std::optional<std::string> original_id;
  std::optional<std::string> original_role;

  friend bool operator==(const SourceMetadata&, const SourceMetadata&) = default;

  json::Value to_value() const;
  // The compact text of to_value() (keys in byte order), written straight from the record.
  void append_sorted(std::string& out) const;
  // Null for an absent source.
  static json::Value to_value(const std::optional<SourceMetadata>& source);
  void serialize_compact(std::string& out) const;
  // Appends the record at the writer's current place (compact or pretty, as the
  // writer was made).
  void serialize_pretty(json::Writer& writer) const;
  static json::Expected<SourceMetadata> deserialize(json::Reader& reader);
  static json::Expected<SourceMetadata> from_value(json::Value value);
};

struct TokenUsage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> total_tokens;

  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;

  json::Value to_value() const;
  void append_sorted(std::string& out) const;
  // Null for absent usage.
  static json::Value to_value(const std::optional<TokenUsage>& usage);
  void serialize_compact(std::string& out) const;
  void serialize_pretty(json::Writer& writer) const;
  static json::Expected<TokenUsage> deserialize(json::Reader& reader);
  static json::Expected<TokenUsage> from_value(json::Value value);
};

struct MessageMetadata {
  std::optional<SourceMetadata> source;
  std::optional<std::string> model;
  std::optional<TokenUsage> usage;
  // An object after any read; null only in the default value.
  json::Value extra;

  friend bool operator==(const MessageMetadata&, const MessageMetadata&) = default;

  // Writing fails "can only flatten structs and maps (got ...)" when extra is neither
  // an object nor null, before anything is written. Extra entries named "source",
  // "model" or "usage" are never written: the fields of those names win.
  static Result<json::Value> to_value(const std::optional<MessageMetadata>& metadata);
  // The compact text of to_value(), the very bytes Writer(out).value(*to_value())
  // gives, written straight from the record; the same check first, and on a failure
  // nothing is appended.
  static Result<void> append_sorted(std::string& out, const std::optional<MessageMetadata>& metadata);
  Result<void> serialize_compact(std::string& out) const;
  Result<void> serialize_pretty(json::Writer& writer) const;
  static json::Expected<MessageMetadata> deserialize(json::Reader& reader);
  static json::Expected<MessageMetadata> from_value(json::Value value);
};

namespace model {
// The check every writer of metadata makes before writing anything, so that a
// message or session that cannot be written leaves no partial text behind.
Result<void> check_flatten(const MessageMetadata& metadata);
}  // namespace model

}  // namespace trovane
