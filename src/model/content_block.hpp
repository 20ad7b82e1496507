// One piece of a message's content, one of six variants tagged by `type`: text,
// thinking, tool_use, tool_result, image, file.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace trovane {

struct ContentBlock {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Thinking {
    std::string thinking;
    std::optional<std::string> signature;
    friend bool operator==(const Thinking&, const Thinking&) = default;
  };
  struct ToolUse {
    std::string id;
    std::string name;
    // Absent and "holds null" differ in memory; readers never produce the second.
    std::optional<json::Value> input;
    friend bool operator==(const ToolUse&, const ToolUse&) = default;
  };
  struct ToolResult {
    std::string tool_use_id;
    std::string content;
    std::optional<bool> is_error;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
  };
  struct Image {
    std::string mime_type;
    std::string data;
    friend bool operator==(const Image&, const Image&) = default;
  };
  struct File {
    std::string path;
    std::optional<std::string> content;
    friend bool operator==(const File&, const File&) = default;
  };

  using Variant = std::variant<Text, Thinking, ToolUse, ToolResult, Image, File>;
  Variant value;

  ContentBlock() = default;
  template <class V>
  requires std::is_constructible_v<Variant, V&&> ContentBlock(V&& v) : value(std::forward<V>(v)) {}

  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  template <class V>
  V* as() {
    return std::get_if<V>(&value);
  }

  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;

  // Every form writes `type` first, then the variant's fields; the value form's keys
  // come out in byte order.
  json::Value to_value() const;
  // The compact text of to_value(), written straight from the record: the very bytes
  // Writer(out).value(to_value()) gives, with nothing built on the way.
  void append_sorted(std::string& out) const;
  void serialize_compact(std::string& out) const;
  // Appends at the writer's current place (compact or pretty, as the writer was made).
  void serialize_pretty(json::Writer& writer) const;
  // The whole block is read first (the tag may stand anywhere), then its variant.
  // Faults of the variant's fields carry no position of their own: the list reader
  // places them after the end of the list.
  static json::Expected<ContentBlock> deserialize(json::Reader& reader);
  // Reader standing before the '[' of a list of blocks.
  static json::Expected<std::vector<ContentBlock>> deserialize_list(json::Reader& reader);
  static json::Expected<ContentBlock> from_value(json::Value value);
};

}  // namespace trovane
