// The ".json" interchange file: the whole session as pretty JSON in the records'
// declared order, with no final line feed.
#pragma once

#include <filesystem>

#include "model/session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"

namespace trovane::format {

// Writes the text in blocks of about a mebibyte through a temporary file and a rename;
// every message is checked before anything is written, and failures are the system's
// error (or the record writer's) alone.
Result<void> write_json_file(const std::filesystem::path& path, const TrovaneSession& session);
// The same into a file already created (and so checked) by AtomicFile::create.
Result<void> write_json_file(platform::AtomicFile& file, const TrovaneSession& session);

// Reads the whole file as UTF-8 text and then one session from it; a syntax or record
// error is the JSON reader's, with its line and column.
Result<TrovaneSession> read_json_file(const std::filesystem::path& path);

}  // namespace trovane::format
