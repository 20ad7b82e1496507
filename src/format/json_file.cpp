// Writing and reading the ".json" interchange file.
#include "format/json_file.hpp"

#include <string>

#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/read_text_file.hpp"

namespace trovane::format {

// Writes a session as pretty JSON through an atomic file, and reads one back from a whole text
// file. The path overload only creates the file and hands it to the other, which serializes,
// appends and commits; each step returns its error at once.
Result<void> write_json_file(const std::filesystem::path& path, const TrovaneSession& session) {
  auto file = platform::AtomicFile::create(path);
  if (!file) return fail(std::move(file.error()));
  return write_json_file(*file, session);
}

Result<void> write_json_file(platform::AtomicFile& file, const TrovaneSession& session) {
  std::string text;
  json::Writer writer(text, "  ");
  // The text is complete before the first append, so a serialization failure leaves nothing
  // written.
  if (auto written = session.serialize_pretty(writer); !written) return written;
  if (auto written = file.append(text); !written) return written;
  return file.commit();
}

Result<TrovaneSession> read_json_file(const std::filesystem::path& path) {
  auto text = platform::read_text_file(path);
  if (!text) return fail(std::move(text.error()));
  auto session = TrovaneSession::deserialize_text(*text);
  if (!session) return fail(session.error().to_error());
  return std::move(*session);
}

}  // namespace trovane::format
