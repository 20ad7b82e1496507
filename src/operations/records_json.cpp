// JSON writers of the list rows and the operation results, as the JSON API sends
// them: compact, keys in declared order, absent values as null.
#include <string>

#include "json/writer.hpp"
#include "operations/session_ops.hpp"

namespace trovane {
namespace {

// Writes the comma that parts this member from the one before it, then the quoted key and a colon.
// The caller must pass `first` as true for the opening key only, since nothing here looks at what
// `out` already holds: with false, the key title adds ,"title": to the text.
void put_key(std::string& out, bool first, std::string_view key) {
  if (!first) out += ',';
  json::append_quoted(out, key);
  out += ':';
}

// Only an absent text becomes null; a present one is quoted even when it is empty, so a reader can
// tell the two apart.
void put_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::append_quoted(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

// The initializer goes by position, and the two structs order their fields differently: the time
// is fourth in a row but first in a summary. Title and project directory share a type, so swapping
// them here would still compile.
SessionRow SessionRow::from_summary(const SessionSummary& summary, std::string_view provider_id) {
  return SessionRow{summary.id,          summary.title,           summary.project_dir, summary.last_active_at,
                    summary.source_path, std::string(provider_id)};
}

// Appends without clearing `out`, which is what lets a group nest its rows inside its own text.
void SessionRow::serialize(std::string& out) const {
  out += '{';
  put_key(out, true, "session_id");
  json::append_quoted(out, session_id);
  put_key(out, false, "title");
  put_text(out, title);
  put_key(out, false, "project_dir");
  put_text(out, project_dir);
  put_key(out, false, "last_active_at");
  // A time of 0 is present and is written as 0; only a missing time gives null.
  out += last_active_at ? std::to_string(*last_active_at) : std::string("null");
  put_key(out, false, "source_path");
  put_text(out, source_path);
  put_key(out, false, "provider_id");
  json::append_quoted(out, provider_id);
  out += '}';
}

void ProviderGroup::serialize(std::string& out) const {
  out += '{';
  put_key(out, true, "provider_id");
  json::append_quoted(out, provider_id);
  put_key(out, false, "provider_name");
  json::append_quoted(out, provider_name);
  put_key(out, false, "sessions");
  out += '[';
  // The comma goes before each row but the first, so no rows give [] and two rows get a single
  // comma.
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (i > 0) out += ',';
    sessions[i].serialize(out);
  }
  out += "]}";
}

void ExportResult::serialize(std::string& out) const {
  out += '{';
  put_key(out, true, "files");
  out += '[';
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ',';
    json::append_quoted(out, files[i]);
  }
  out += "]}";
}

void ImportResult::serialize(std::string& out) const {
  out += '{';
  put_key(out, true, "provider_name");
  json::append_quoted(out, provider_name);
  put_key(out, false, "new_session_id");
  json::append_quoted(out, new_session_id);
  put_key(out, false, "resume_command");
  // The key is written even when there is no command, so the object has the same three keys either
  // way.
  put_text(out, resume_command);
  out += '}';
}

void SwitchResult::serialize(std::string& out) const {
  out += '{';
  put_key(out, true, "from_name");
  json::append_quoted(out, from_name);
  put_key(out, false, "to_name");
  json::append_quoted(out, to_name);
  put_key(out, false, "source_session_id");
  json::append_quoted(out, source_session_id);
  put_key(out, false, "target_session_id");
  json::append_quoted(out, target_session_id);
  put_key(out, false, "resume_command");
  put_text(out, resume_command);
  out += '}';
}

}  // namespace trovane
