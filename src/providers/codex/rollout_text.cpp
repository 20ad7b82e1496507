// The rollout text of an import, header and turns, written straight from the records
// with each object's keys in byte order, as the agent's files have them.
#include "providers/codex/rollout_text.hpp"

#include "json/writer.hpp"
#include "providers/codex/timestamp_text.hpp"
#include "providers/codex/turns.hpp"
#include "providers/common/tool_results.hpp"

namespace trovane::codex {

namespace {

void append_session_meta(RolloutSink& sink, const RolloutHeader& h) {
  LineText line(sink);
  std::string& base = line.key("base_instructions");
  if (h.base_instructions) {
    base += "{\"text\":";
    json::append_quoted(base, *h.base_instructions);
    base += '}';
  } else {
    base += "null";
  }
  line.text("cli_version", h.cli_version).text("cwd", h.dir_text);
  std::string& git = line.key("git");
  git += "{\"branch\":";
  json::append_quoted(git, h.branch);
  git += ",\"commit_hash\":";
  json::append_quoted(git, h.commit_hash);
  git += '}';
  line.text("id", h.id)
      .text("model_provider", h.model_provider)
      .text("originator", "trovane-cli")
      .text("source", "cli")
      .text("timestamp", timestamp_text(h.moment))
      .end(h.moment, "session_meta");
}

}  // namespace

std::optional<std::string> base_instructions(const std::vector<TrovaneMessage>& messages) {
  for (const TrovaneMessage& message : messages) {
    if (message.role != Role::System) continue;
    for (const ContentBlock& block : message.content) {
      if (const auto* text = block.as<ContentBlock::Text>()) return text->text;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

Result<void> write_rollout(const RolloutHeader& header, const std::vector<TrovaneMessage>& messages,
                           const std::function<std::string()>& new_uuid, RolloutSink& sink) {
  append_session_meta(sink, header);
  if (auto r = sink.line_done(); !r) return r;
  // Outputs kept inside an assistant message become tool messages after its calls, as
  // Codex keeps them; copied only when some message needs it.
  std::vector<TrovaneMessage> split;
  if (has_assistant_tool_results(messages)) split = with_tool_results_split(messages);
  const std::vector<TrovaneMessage>& all = split.empty() ? messages : split;
  for (const Turn& turn : group_turns(all)) {
    if (auto r = write_turn(turn, header.dir_text, new_uuid(), sink); !r) return r;
  }
  return {};
}

}  // namespace trovane::codex
