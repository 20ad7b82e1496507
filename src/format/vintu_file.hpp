// The ".vintu" interchange file: JSON Lines, one meta line and then one line per
// message, every object with its keys in byte order; its writer and its lenient reader.
#pragma once

#include <filesystem>
#include <string>

#include "model/session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"

namespace trovane::format {

// The meta line without its line feed:
// {"_trovane":<meta>,"session":<session info>,"type":"meta"}.
void append_meta_line(std::string& out, const TrovaneSession& session);
// One message line without its line feed; fails only when the metadata cannot be
// written as a JSON value.
Result<void> append_message_line(std::string& out, const TrovaneMessage& message);

// Writes the whole file through a temporary file renamed into place at the end, so an
// earlier file at `path` is untouched unless the write succeeds. A file that cannot
// be created fails "Failed to create vintu file: {path_text}" with the system's error.
Result<void> write_vintu_file(const std::filesystem::path& path, const std::string& path_text,
                              const TrovaneSession& session);
// The same in two steps, so that an export can check every target before it writes
// any: the file (checked as AtomicFile::create does), failing "Failed to create vintu
// file: {path_text}" with the system's error; then the lines, committed at the end.
Result<platform::AtomicFile> create_vintu_file(const std::filesystem::path& path, const std::string& path_text);
Result<void> write_vintu_file(platform::AtomicFile& file, const TrovaneSession& session);

// Reads a session line by line; `path_text` names the file in error messages. Lines
// that are blank, not objects, or of an unknown type are passed over; a message line
// never fails; the last meta line wins.
Result<TrovaneSession> read_vintu_file(const std::string& path_text);

}  // namespace trovane::format
