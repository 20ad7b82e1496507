// The console text of the subcommands: group blocks of list and find, the one-line
// results of the other subcommands, and the error line.
#include "cli/console.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace trovane::cli {

// Works on bytes without decoding: UTF-8 writes U+0080 to U+009F as 0xC2 and one byte from 0x80 to
// 0x9F, so one byte of lookahead finds them, and other multi-byte characters are copied byte by
// byte. "\x1b[2J" becomes U+FFFD and "[2J", which a terminal shows as plain text.
std::string terminal_safe(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  // A replacement takes three bytes, so the result can outgrow this first reservation.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass the test for
    // values below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || byte == '\r' || byte == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += kReplacement;  // U+0080 to U+009F, the C1 controls (CSI, OSC among them)
      // Steps over the second byte of the pair, which the replacement already stands for.
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string shorten_for_console(std::string_view text) {
  // Made safe before the cut, so the cut never splits an escape sequence.
  const std::string safe = terminal_safe(text);
  // Exactly 40 code points stay whole; 41 are cut to 37 and, with the three dots, make 40 again.
  if (text::count_code_points(safe) <= 40) return safe;
  return std::string(text::take_code_points(safe, 37)) + "...";
}

// The count in the heading is the whole group, not the rows printed. The session id is never
// shortened, since a cut id could not be given to another subcommand.
std::string group_block(const ProviderGroup& group, std::string_view unit) {
  std::string out = fmt::format("\n{} ({} {}):\n", group.provider_name, group.sessions.size(), unit);
  std::size_t shown = 0;
  for (const SessionRow& row : group.sessions) {
    if (shown == kRowsPerGroup) break;
    out += fmt::format("  {} | {} | {}\n", terminal_safe(row.session_id),
                       shorten_for_console(row.title.value_or("(untitled)")),
                       shorten_for_console(row.project_dir.value_or("(no dir)")));
    ++shown;
  }
  // With 45 rows the loop stops at 20 and this line says 25 more; with 20 or fewer, shown equals
  // the size and the line is left out.
  if (group.sessions.size() > shown) out += fmt::format("  ... and {} more\n", group.sessions.size() - shown);
  return out;
}

namespace {
std::size_t total_rows(const std::vector<ProviderGroup>& groups) {
  std::size_t total = 0;
  // Rows beyond the per-group limit count too: groups of 21 and 3 give 24.
  for (const ProviderGroup& g : groups) total += g.sessions.size();
  return total;
}
}  // namespace

std::string list_output(const std::vector<ProviderGroup>& groups, bool all, std::string_view workspace) {
  // Only a list without groups gets this message; a group without rows would still print its
  // heading and a total of 0.
  if (groups.empty()) {
    if (all) return "No sessions found.\n";
    return fmt::format("No sessions found in current workspace: {}\nUse --all to show all sessions.\n",
                       terminal_safe(workspace));
  }
  std::string out;
  for (const ProviderGroup& g : groups) out += group_block(g, "sessions");
  out += fmt::format("\nTotal: {} sessions shown\n", total_rows(groups));
  return out;
}

std::string find_output(const std::vector<ProviderGroup>& groups) {
  std::string out;
  for (const ProviderGroup& g : groups) out += group_block(g, "matches");
  std::size_t total = total_rows(groups);
  // Decided by the number of rows, not of groups, so headings of empty groups would stand above
  // this message.
  if (total == 0) return out + "No sessions found matching the criteria.\n";
  out += fmt::format("\nTotal: {} sessions found\n", total);
  return out;
}

std::string export_output(std::string_view format, std::string_view prefix) {
  const std::string safe = terminal_safe(prefix);
  if (format == "vintu") return fmt::format("Exported to {}.vintu\n", safe);
  if (format == "json") return fmt::format("Exported to {}.json\n", safe);
  // Reached by "both" and by any other text than the two names above.
  return fmt::format("Exported to {}.vintu and {}.json\n", safe, safe);
}

std::string import_output(const ImportResult& result) {
  std::string out =
      fmt::format("Imported session into {}: {}\n", result.provider_name, terminal_safe(result.new_session_id));
  if (result.resume_command) out += fmt::format("Resume with: {}\n", terminal_safe(*result.resume_command));
  return out;
}

std::string remove_output(std::string_view provider_name, std::string_view session_id) {
  return fmt::format("Removed session from {}: {}\n", provider_name, terminal_safe(session_id));
}

std::string rename_output(std::string_view provider_name, std::string_view session_id,
                          std::string_view new_title) {
  return fmt::format("Renamed session in {}: {} -> {}\n", provider_name, terminal_safe(session_id),
                     terminal_safe(new_title));
}

std::string switch_output(const SwitchResult& result) {
  std::string out =
      fmt::format("Switched from {} to {}\n  Source: {}\n  Target: {}\n", result.from_name, result.to_name,
                  terminal_safe(result.source_session_id), terminal_safe(result.target_session_id));
  if (result.resume_command) out += fmt::format("  Resume: {}\n", terminal_safe(*result.resume_command));
  return out;
}

std::string error_line(const Error& error) {
  return "Error: " + error.render() + "\n";
}

// With no flag set the result is empty; `all` plays no part here.
std::vector<std::string> list_providers(const List& list) {
  std::vector<std::string> ids;
  if (list.claude) ids.emplace_back("claude");
  if (list.codex) ids.emplace_back("codex");
  if (list.opencode) ids.emplace_back("opencode");
  return ids;
}

std::optional<Direction> switch_direction(const Switch& c) {
  const std::pair<bool, Direction> table[] = {
      {c.claude2codex, {"claude", "codex"}},       {c.codex2claude, {"codex", "claude"}},
      {c.claude2opencode, {"claude", "opencode"}}, {c.codex2opencode, {"codex", "opencode"}},
      {c.opencode2claude, {"opencode", "claude"}}, {c.opencode2codex, {"opencode", "codex"}},
  };
  // Table order decides when several flags are set: claude2codex together with opencode2codex
  // gives claude to codex. The parser refuses such pairs, so this matters for a Switch built in
  // code.
  for (const auto& [set, direction] : table)
    if (set) return direction;
  return std::nullopt;
}

}  // namespace trovane::cli
