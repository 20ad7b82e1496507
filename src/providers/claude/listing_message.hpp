// Telling whether a record's "message" gives conversation text, read straight from the
// line: the tail scan asks only that of a message, not for its text.
#pragma once

#include <string>

#include "json/reader.hpp"

namespace trovane::claude {

// What content_text of the message's "content" would make of it.
enum class MessageText {
  kAbsent,     // the record has no "message"
  kNoContent,  // the message is no object, or it has no "content"
  kBlank,      // its content gives only white space, or nothing
  kText,       // its content gives text
};

// Reads the value at the cursor (white space before it allowed) as a message, with the
// checks and the nesting levels read_value would take; false when it would fail.
// `scratch` takes decoded strings and keys.
bool read_message_text(json::Reader& r, std::string& scratch, MessageText& out);

}  // namespace trovane::claude
