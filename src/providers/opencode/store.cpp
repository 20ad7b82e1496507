// Where OpenCode keeps its sessions, the depth-limited walk over its session folder,
// the id check that keeps removal inside the store, and JSON file and value helpers.
#include "providers/opencode/store.hpp"

#include <limits>
#include <system_error>

#include "json/reader.hpp"
#include "platform/read_text_file.hpp"
#include "platform/store_walk.hpp"
#include "platform/system.hpp"

namespace trovane::opencode {

namespace {

// storage/session (0) / project (1) / session file (2) / one folder further down (3).
constexpr int kMaxDepth = 3;

}  // namespace

// The other paths are built from this one on each call, and nothing is cached here.
fs::path opencode_data_dir() {
  const fs::path relative(".local/share/opencode");
  if (const auto home = platform::home_dir()) return *home / relative;
  return relative;
}

fs::path database_path() {
  return opencode_data_dir() / "opencode.db";
}
fs::path storage_dir() {
  return opencode_data_dir() / "storage";
}
fs::path session_files_dir() {
  return storage_dir() / "session";
}
fs::path message_files_dir() {
  return storage_dir() / "message";
}
fs::path part_files_dir() {
  return storage_dir() / "part";
}

// Follows links, so a link to a missing file counts as no database. The ec test is needed because
// exists() also holds for a status of unknown type, as when access is denied. On false, removal
// and renaming work on the files alone.
bool database_exists() {
  std::error_code ec;
  const fs::file_status status = fs::status(database_path(), ec);
  return !ec && fs::exists(status);
}

bool is_safe_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall under the 0x20 test,
    // refusing every non-ASCII id.
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7f) return false;
    // U+0080..U+009F, the C1 controls, are 0xC2 followed by 0x80..0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < id.size()) {
      const auto next = static_cast<unsigned char>(id[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

Result<void> check_session_id(std::string_view id) {
  if (is_safe_id(id)) return {};
  return fail("Invalid OpenCode session id: " + std::string(id));
}

// The entry kind is ignored, so folders are listed along with files and callers must expect both.
std::vector<fs::path> walk_session_files() {
  std::vector<fs::path> out;
  platform::walk_store(session_files_dir(), kMaxDepth,
                       [&](const fs::path& entry, platform::EntryKind) { out.push_back(entry); });
  return out;
}

bool has_json_extension(const fs::path& entry) {
  const std::string name = entry.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // With the dot last, as in "x.", this compares an empty rest and is false. Case counts: "x.JSON"
  // does not match.
  return name.compare(dot + 1, std::string::npos, "json") == 0;
}

// "ses_1.json" gives "ses_1", "a.b.json" gives "a.b", and ".json" stays whole.
std::string name_stem(const fs::path& entry) {
  const std::string name = entry.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The extension is not checked, so "ses_1.txt" or a folder named "ses_1" also matches "ses_1".
// When several entries match, the first in directory order wins.
std::optional<fs::path> find_session_file(std::string_view id) {
  for (const fs::path& entry : walk_session_files()) {
    if (name_stem(entry) == id) return entry;
  }
  return std::nullopt;
}

Result<json::Value> read_json_file(const fs::path& path) {
  Result<std::string> text = platform::read_text_file(path);
  if (!text) return fail(text.error());
  json::Expected<json::Value> value = json::parse(*text);
  if (!value) return fail(value.error().to_error());
  return std::move(*value);
}

std::optional<std::int64_t> json_int64(const json::Value& value) {
  // is_number_integer() also holds for unsigned values, so those are checked first.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more would turn negative in the cast, so it yields
    // nothing.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The pointer leads into `obj`, so it is valid only while that value lives and the member stays in
// place.
const json::Value* member(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A value of another kind counts as missing: {"sessionID":5} gives nullptr, the same as {}.
const std::string* string_member(const json::Value& obj, std::string_view key) {
  const json::Value* value = member(obj, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace trovane::opencode
