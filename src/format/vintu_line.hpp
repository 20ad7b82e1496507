// One line of a ".vintu" file read straight into what the import keeps: the meta and
// session info of a meta line, or the message of a message line, with the lenient
// fallbacks of each field; values are built only where the model keeps any JSON.
#pragma once

#include <optional>
#include <string_view>

#include "json/reader.hpp"
#include "model/session.hpp"

namespace trovane::format {

struct VintuLine {
  enum class Kind { Skipped, Meta, Message };
  Kind kind = Kind::Skipped;
  // A meta line: its `_trovane` and `session` members read by their value readers
  // (a missing member reads as null).
  std::optional<json::Expected<TrovaneMeta>> meta;
  std::optional<json::Expected<SessionInfo>> info;
  // A message line: the message, whose timestamp is left for the caller to set when
  // the line gives none in the strict form (`timestamp` empty).
  TrovaneMessage message;
  std::optional<DateTime> timestamp;
};

// Reads one trimmed, non-blank line. False exactly when json::parse refuses the line
// (whose error the caller takes from there); `out` then holds nothing of use.
bool read_vintu_line(std::string_view line, VintuLine& out);

}  // namespace trovane::format
