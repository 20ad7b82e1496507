// Writing ".vintu" lines: compact JSON with sorted keys, optional message values
// written as null, message timestamps with the offset +00:00.
#include <charconv>
#include <string>

#include "format/vintu_file.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/block_writer.hpp"

namespace trovane::format {

void append_meta_line(std::string& out, const TrovaneSession& session) {
  out += "{\"_trovane\":";
  json::Writer(out).value(session.meta.to_value());
  out += ",\"session\":";
  json::Writer(out).value(session.session.to_value());
  out += ",\"type\":\"meta\"}";
}

// The keys are written straight in ascending byte order, which is the order a sorted
// JSON object of the whole line would give; blocks and metadata write their value forms
// straight from the records, so nothing is built only to be written.
Result<void> append_message_line(std::string& out, const TrovaneMessage& message) {
  if (message.metadata) {
    // Checked first, so a line that cannot be written leaves nothing behind.
    if (auto checked = model::check_flatten(*message.metadata); !checked) return checked;
  }
  out += "{\"content\":{\"blocks\":[";
  for (std::size_t i = 0; i < message.content.size(); ++i) {
    if (i > 0) out += ',';
    message.content[i].append_sorted(out);
  }
  out += "]},\"id\":";
  json::append_quoted(out, message.id);
  out += ",\"metadata\":";
  if (auto written = MessageMetadata::append_sorted(out, message.metadata); !written) return written;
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
  if (message.turn_index) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, *message.turn_index);
    out.append(buf, r.ptr);
  } else {
    out += "null";
  }
  out += ",\"type\":\"message\"}";
  return {};
}

Result<platform::AtomicFile> create_vintu_file(const std::filesystem::path& path, const std::string& path_text) {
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
  // Lines are gathered into blocks of about a mebibyte, each written in one call, so
  // the file sees few large writes and memory holds a few blocks, not the file.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string block;
  block.reserve(kBlock + (kBlock >> 2));
  platform::BlockWriter writer(target);
  append_meta_line(block, session);
  block += '\n';
  for (const auto& message : session.messages) {
    if (auto made = append_message_line(block, message); !made) {
      // A block that failed to be written before this line wins, as it came first.
      if (auto written = writer.finish(); !written) return written;
      return made;
    }
    block += '\n';
    if (block.size() >= kBlock) {
      if (auto handed = writer.hand_over(block); !handed) return handed;
    }
  }
  // The last block goes from here once the others are written: a session of less
  // than a block is written without a second thread.
  if (auto written = writer.finish(block); !written) return written;
  // Leaving without commit() removes the temporary file and keeps any earlier file.
  return target.commit();
}

}  // namespace trovane::format
