// Listing Claude Code sessions: one summary per session file, from a scan of its
// first 20 and its last 30 lines only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "operations/provider.hpp"
#include "platform/file_lines.hpp"

namespace trovane::claude {

using platform::BackwardLines;
using platform::ForwardLines;
using platform::LineSource;
using platform::OpenFile;

inline constexpr std::size_t kHeadLines = 20;
inline constexpr std::size_t kTailLines = 30;

// The summary of one file from its lines in file order (`head`) and from the last line
// backwards (`tail`); lines that are not valid UTF-8 are passed over and not counted.
// `stem` is the file name without its extension. Nothing when the file is left out of
// the list (a scanned line that is not JSON, a scanned message without content, a read
// failure). `source_path` is left for the caller.
std::optional<SessionSummary> summarize_lines(LineSource& head, LineSource& tail, std::string_view stem);

// The summary of one session file read from both ends; nothing when it is left out or
// is not a regular file that can be opened.
std::optional<SessionSummary> summarize_file(const std::filesystem::path& path);

}  // namespace trovane::claude
