// The ids and slugs of new OpenCode records: ids that sort in the order they were made
// (sessions newest first), as the agent orders its rows by id, and two-word slugs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovane::opencode {

// prefix + "_" + 12 lower-case hex digits of the low 6 bytes of `number` (bitwise
// inverted first for "ses", so newer sessions sort first) + the 14 random characters.
std::string format_id(std::string_view prefix, std::uint64_t number, std::string_view random14);

// The number behind the next id: milliseconds x 4096 plus a counter that rises within
// one millisecond, never below the previous number handed out in this process.
std::uint64_t next_id_number(std::int64_t now_millis);

// A new id for "ses", "msg" or "prt" from the clock and the OS's random source.
std::string new_opencode_id(std::string_view prefix);

// Fourteen characters of [0-9A-Za-z] from the OS's random source.
std::string random_base62(std::size_t count);

// adjective "-" noun, each word picked by its own version-4 UUID text: the UUID's 128-bit
// big-endian value modulo 10 indexes the word lists.
std::string slug_from_uuids(std::string_view adjective_uuid, std::string_view noun_uuid);
std::string new_slug();

}  // namespace trovane::opencode
