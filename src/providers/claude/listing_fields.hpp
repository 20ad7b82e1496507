// Reading only the members of a Claude Code record that the listing looks at, while
// refusing exactly the lines that a full parse refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "providers/claude/listing_message.hpp"

namespace trovane::claude {

// Parses `line` as one JSON text into `out`, keeping of a top-level object only the
// members "type", "sessionId", "cwd", "timestamp", "customTitle", "isMeta" and, when
// `with_message`, "message"; every other member, and any value that is not an object
// (which gives null), is checked without being built. False exactly when json::parse
// would fail; the kept members are those parse would give (the last of repeated keys).
bool read_listing_fields(std::string_view line, bool with_message, json::Value& out);

// The members a scan still looks for, other than a first prompt: most scanned lines
// need no more than a few of these, or nothing but their validity.
struct ListingWants {
  bool session_id = false;  // "sessionId" and "cwd"
  bool timestamp = false;
  bool title = false;  // "type" and "customTitle"
  bool text = false;   // "type", "isMeta" and whether "message" gives text
};

// A member that the last of its repeated keys gave as a JSON string, or not.
struct MemberText {
  bool present = false;
  bool is_string = false;
  std::string text;  // meaningful only when is_string
};

// The wanted members of one record; the rest are left unset. Kept from line to line so
// that its strings are reused.
struct ListingMembers {
  MemberText type;
  MemberText session_id;
  MemberText cwd;
  MemberText custom_title;
  std::optional<json::Value> timestamp;
  bool is_meta = false;  // "isMeta" is true
  MessageText message = MessageText::kAbsent;
  std::string key;  // scratch for the decoded keys and the strings only looked at
};

// Like read_listing_fields, but only the members `wants` names are read, and without
// building values but the time: the same lines are refused, and a member holds what
// the parsed record's member would (unset when absent, or when the line is no object).
bool read_listing_members(std::string_view line, const ListingWants& wants, ListingMembers& out);

}  // namespace trovane::claude
