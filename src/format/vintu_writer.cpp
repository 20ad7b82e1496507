// Writing ".vintu" lines: compact JSON with sorted keys, optional message values
// written as null, message timestamps with the offset +00:00.
#include <string>

#include "format/vintu_file.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"

namespace trovane::format {

void append_meta_line(std::string& out, const TrovaneSession& session) {
  out += "{\"_trovane\":";
  json::Writer(out).value(session.meta.to_value());
  out += ",\"session\":";
  json::Writer(out).value(session.session.to_value());
  out += ",\"type\":\"meta\"}";
}

// The keys are written straight in ascending byte order, which is the order a sorted
// JSON object of the whole line would give.
Result<void> append_message_line(std::string& out, const TrovaneMessage& message) {
  auto metadata = MessageMetadata::to_value(message.metadata);
  if (!metadata) return fail(std::move(metadata.error()));
  out += "{\"content\":{\"blocks\":[";
  for (std::size_t i = 0; i < message.content.size(); ++i) {
    if (i > 0) out += ',';
    json::Writer(out).value(message.content[i].to_value());
  }
  out += "]},\"id\":";
  json::append_quoted(out, message.id);
  out += ",\"metadata\":";
  json::Writer(out).value(*metadata);
  out += ",\"parent_id\":";
  if (message.parent_id) {
    json::append_quoted(out, *message.parent_id);
  } else {
    out += "null";
  }
  out += ",\"role\":";
  json::append_quoted(out, role_name(message.role));
  out += ",\"timestamp\":\"";
  append_datetime(out, message.timestamp, Zone::PlusZero);
  out += "\",\"turn_index\":";
  out += message.turn_index ? std::to_string(*message.turn_index) : std::string("null");
  out += ",\"type\":\"message\"}";
  return {};
}

Result<platform::AtomicFile> create_vintu_file(const std::filesystem::path& path,
                                               const std::string& path_text) {
  auto file = platform::AtomicFile::create(path);
  if (!file) return fail(std::move(file.error()).context("Failed to create vintu file: " + path_text));
  return file;
}

Result<void> write_vintu_file(const std::filesystem::path& path, const std::string& path_text,
                              const TrovaneSession& session) {
  auto file = create_vintu_file(path, path_text);
  if (!file) return fail(std::move(file.error()));
  return write_vintu_file(*file, session);
}

Result<void> write_vintu_file(platform::AtomicFile& target, const TrovaneSession& session) {
  platform::AtomicFile* file = &target;
  // Lines are gathered into blocks of about a mebibyte, each written in one call, so
  // the file sees few large writes and memory holds one block, not the file.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string block;
  block.reserve(kBlock + (kBlock >> 2));
  append_meta_line(block, session);
  block += '\n';
  for (const auto& message : session.messages) {
    if (auto made = append_message_line(block, message); !made) return made;
    block += '\n';
    if (block.size() >= kBlock) {
      if (auto written = file->append(block); !written) return written;
      block.clear();
    }
  }
  if (auto written = file->append(block); !written) return written;
  // Leaving without commit() removes the temporary file and keeps any earlier file.
  return file->commit();
}

}  // namespace trovane::format
