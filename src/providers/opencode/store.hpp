// Where OpenCode keeps its sessions: the data folder, its database and storage folders,
// the walk over the session files, and the checks every id that names a path passes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/error.hpp"

namespace trovane::opencode {

namespace fs = std::filesystem;

// ~/.local/share/opencode below the profile folder; that relative path when none is known.
fs::path opencode_data_dir();
fs::path database_path();      // <data>/opencode.db
fs::path storage_dir();        // <data>/storage
fs::path session_files_dir();  // <data>/storage/session
fs::path message_files_dir();  // <data>/storage/message
fs::path part_files_dir();     // <data>/storage/part

// Whether the database file's entry can be examined (it exists and access works).
bool database_exists();

// True for an id that is one plain file name: not empty, not "." or "..", and free of
// "/", "\", NUL and other control characters (C0, DEL and C1). Ids from the command line or a URL name
// folders that removal deletes, so anything else could reach outside the store.
bool is_safe_id(std::string_view id);
// "Invalid OpenCode session id: {}" for an id that is not safe.
Result<void> check_session_id(std::string_view id);

// Every entry of the session folder down to depth 3 (the folder is depth 0), depth first
// in directory order, links below the root not followed, unreadable entries passed over.
std::vector<fs::path> walk_session_files();
// The first entry of that walk whose name without its extension equals `id`.
std::optional<fs::path> find_session_file(std::string_view id);

// True when the name's extension (after its last '.') is exactly "json"; ".json" has none.
bool has_json_extension(const fs::path& entry);
// The name without its extension; a name whose only '.' leads is taken whole.
std::string name_stem(const fs::path& entry);

// The file's content parsed as one JSON value; the OS's or the parser's error otherwise.
Result<json::Value> read_json_file(const fs::path& path);

// The integer of a JSON value when it is written as an integer in the signed 64-bit range.
std::optional<std::int64_t> json_int64(const json::Value& value);
// The value at obj[key] (nullptr when `obj` is no object or lacks the key).
const json::Value* member(const json::Value& obj, std::string_view key);
// The text at obj[key] when it is a string.
const std::string* string_member(const json::Value& obj, std::string_view key);

}  // namespace trovane::opencode
