// Writing and reading the ".json" interchange file.
#include "format/json_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/text.hpp"

namespace trovane::format {
namespace {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(Error::from_os(errno != 0 ? errno : EIO));
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, n);
    if (n < sizeof chunk) {
      if (std::ferror(file.get())) return fail(Error::from_os(errno != 0 ? errno : EIO));
      break;
    }
  }
  return text;
}

}  // namespace

Result<void> write_json_file(const std::filesystem::path& path, const TrovaneSession& session) {
  std::string text;
  json::Writer writer(text, "  ");
  if (auto written = session.serialize_pretty(writer); !written) return written;
  return platform::write_file_atomic(path, text);
}

Result<TrovaneSession> read_json_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return fail(std::move(text.error()));
  if (!text::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  auto session = TrovaneSession::deserialize_text(*text);
  if (!session) return fail(session.error().to_error());
  return std::move(*session);
}

}  // namespace trovane::format
