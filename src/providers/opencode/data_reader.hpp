// Reading the data text of a message or part row straight into its facts, without
// building the object as a JSON value first.
#pragma once

#include <string_view>

#include "providers/opencode/record_facts.hpp"

namespace trovane::opencode {

// The facts of the text parsed under exactly the rules of json::parse: of repeated keys
// the last one counts, and everything not wanted is checked without being kept. A text
// that is not JSON, or is JSON but no object, gives no facts (as JSON null would);
// `is_object` tells which.
MessageFacts read_message_data(std::string_view text, bool& is_object);
PartFacts read_part_data(std::string_view text);

}  // namespace trovane::opencode
