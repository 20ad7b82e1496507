// Writing and reading the ".json" interchange file.
#include "format/json_file.hpp"

#include <string>

#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/mapped_text.hpp"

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
  // Written in blocks of about a mebibyte, so memory holds one block, not the file.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string text;
  text.reserve(kBlock + (kBlock >> 2));
  json::Writer writer(text, "  ");
  auto drain = [&file](std::string& block) -> Result<void> {
    auto written = file.append(block);
    block.clear();
    return written;
  };
  if (auto written = session.serialize_pretty(writer, kBlock, drain); !written) return written;
  return file.commit();
}

Result<TrovaneSession> read_json_file(const std::filesystem::path& path) {
  // Mapped, and let go of behind the reading: the whole text held beside the session
  // it becomes would double what the import needs.
  auto text = platform::MappedText::open(path);
  if (!text) return fail(std::move(text.error()));
  auto session = TrovaneSession::deserialize_text(text->text(),
                                                  [&text](std::size_t offset) { text->release_before(offset); });
  // A file cut short under the reading reads as zeros past its new end: whatever the
  // reader made of them, the reason to report is the cut.
  if (auto intact = text->intact(); !intact) return fail(std::move(intact.error()));
  if (!session) return fail(session.error().to_error());
  return std::move(*session);
}

}  // namespace trovane::format
