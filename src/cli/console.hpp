// The console text of each subcommand, built from the operations' results so that it
// can be printed in one piece after the operation returned (and tested without providers).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "operations/session_ops.hpp"
#include "platform/error.hpp"

namespace trovane::cli {

// At most this many rows of one provider are printed by list and find.
inline constexpr std::size_t kRowsPerGroup = 20;

// Text from sessions or shared files made harmless for a terminal: a line feed,
// carriage return or tab becomes one space, every other control character (U+0000 to
// U+001F, U+007F to U+009F) U+FFFD, so no escape sequence reaches the screen. For
// console output only; JSON, files and stored data keep the text as it is.
std::string terminal_safe(std::string_view text);

// Titles and directories as list and find show them: made terminal-safe, then 40 code
// points at most, a longer text cut to 37 followed by "...".
std::string shorten_for_console(std::string_view text);

// One provider's block: "\n{name} ({count} {unit}):\n", its first rows and, when some
// were left out, how many.
std::string group_block(const ProviderGroup& group, std::string_view unit);

std::string list_output(const std::vector<ProviderGroup>& groups, bool all, std::string_view workspace);
std::string find_output(const std::vector<ProviderGroup>& groups);
std::string export_output(std::string_view format, std::string_view prefix);
std::string import_output(const ImportResult& result);
std::string remove_output(std::string_view provider_name, std::string_view session_id);
std::string rename_output(std::string_view provider_name, std::string_view session_id, std::string_view new_title);
std::string switch_output(const SwitchResult& result);

// "Error: " with the message and every cause, one line.
std::string error_line(const Error& error);

// The provider ids `list` asks for: the flags set, in the order claude, codex, opencode.
std::vector<std::string> list_providers(const List& list);

// The source and target provider ids of the first direction flag set, if any.
struct Direction {
  std::string from;
  std::string to;
  friend bool operator==(const Direction&, const Direction&) = default;
};
std::optional<Direction> switch_direction(const Switch& command);

inline constexpr const char* kNoDirectionMessage =
    "Specify one direction: --claude2codex, --codex2claude, --claude2opencode, "
    "--codex2opencode, --opencode2claude, or --opencode2codex";
inline constexpr const char* kNoFilterMessage = "At least one filter is required: --dir, --session, or --provider";

}  // namespace trovane::cli
