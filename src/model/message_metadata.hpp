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
  void serialize_compact(std::string& out) const;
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
  // an object nor null.
  static Result<json::Value> to_value(const std::optional<MessageMetadata>& metadata);
  Result<void> serialize_compact(std::string& out) const;
  Result<void> serialize_pretty(json::Writer& writer) const;
  static json::Expected<MessageMetadata> deserialize(json::Reader& reader);
  static json::Expected<MessageMetadata> from_value(json::Value value);
};

}  // namespace trovane
