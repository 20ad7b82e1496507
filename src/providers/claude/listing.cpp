// The session listing: walk the projects folder and summarise each session file from
// the lines at its two ends.
#include "providers/claude/listing.hpp"

#include <algorithm>
#include <optional>

#include "json/reader.hpp"
#include "platform/parallel.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/listing_fields.hpp"
#include "providers/claude/record_fields.hpp"
#include "providers/claude/record_text.hpp"
#include "providers/claude/record_time.hpp"
#include "providers/claude/store.hpp"

namespace trovane::claude {

namespace {

// A line that is not valid UTF-8 is passed over: it neither counts towards the lines
// scanned nor leaves the file out.
enum class LineRead { kEnd, kRecord, kBad };

// The next line that is valid UTF-8, read by `read` (false when the line does not
// parse). A line that parses is valid UTF-8 already (the reader checks every string
// byte and allows only ASCII outside strings), so the separate UTF-8 pass runs only
// over a line that failed to parse.
template <class Read>
LineRead next_record(LineSource& lines, Read&& read) {
  while (auto line = lines.next()) {
    if (read(*line)) return LineRead::kRecord;
    if (text::is_valid_utf8(*line)) return LineRead::kBad;
  }
  return LineRead::kEnd;
}

struct Head {
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> first_prompt;
  bool met_time = false;
  bool complete() const { return session_id && cwd && first_prompt && met_time; }
};

struct Tail {
  std::optional<std::int64_t> last_time;
  std::optional<std::string> custom_title;
  bool met_text = false;
  bool complete() const { return last_time && custom_title && met_text; }
};

bool is_prompt(std::string_view candidate) {
  return !candidate.empty() && candidate.find("<local-command-caveat>") == std::string_view::npos &&
         !candidate.starts_with("<command-name>");
}

// False when the file is to be left out.
bool scan_head_record(const json::Value& record, Head& head) {
  if (!head.session_id) {
    if (const std::string* id = string_member(record, "sessionId")) head.session_id = *id;
  }
  if (!head.cwd) {
    if (const std::string* cwd = string_member(record, "cwd")) head.cwd = *cwd;
  }
  if (!head.met_time) {
    const json::Value* time = member(record, "timestamp");
    head.met_time = time && json_time_millis(*time).has_value();
  }
  if (!head.first_prompt && record_speaker(record) == Speaker::User) {
    const json::Value* message = member(record, "message");
    if (!message) return true;
    const json::Value* content = member(*message, "content");
    if (!content) return false;
    const std::string text = content_text(*content);
    const std::string_view candidate = text::trim(text);
    if (is_prompt(candidate)) head.first_prompt = std::string(candidate);
  }
  return true;
}

// Once the first prompt is known, the head scan wants only plain members.
void scan_head_members(const ListingMembers& record, Head& head) {
  if (!head.session_id && record.session_id.is_string) head.session_id = record.session_id.text;
  if (!head.cwd && record.cwd.is_string) head.cwd = record.cwd.text;
  if (!head.met_time) head.met_time = record.timestamp && json_time_millis(*record.timestamp).has_value();
}

// A bookkeeping record, which gives no text: one with a "type" other than the strings
// "user" and "assistant".
bool is_bookkeeping_type(const MemberText& type) {
  return type.present && (!type.is_string || (type.text != "user" && type.text != "assistant"));
}

// The tail scan needs no more than the time, a title and whether a message gives text;
// a session without a custom title has all its tail lines read. False when the file is
// to be left out.
bool scan_tail_members(const ListingMembers& record, Tail& tail) {
  if (!tail.last_time && record.timestamp) tail.last_time = json_time_millis(*record.timestamp);
  if (!tail.custom_title && record.type.is_string && record.type.text == "custom-title" &&
      record.custom_title.is_string) {
    const std::string_view trimmed = text::trim(record.custom_title.text);
    if (!trimmed.empty()) tail.custom_title = std::string(trimmed);
  }
  // Bookkeeping records carry no conversation text, whatever "message" they hold.
  if (!tail.met_text && !record.is_meta && !is_bookkeeping_type(record.type) &&
      record.message != MessageText::kAbsent) {
    if (record.message == MessageText::kNoContent) return false;
    tail.met_text = record.message == MessageText::kText;
  }
  return true;
}

}  // namespace

std::optional<SessionSummary> summarize_lines(LineSource& head_lines, LineSource& tail_lines,
                                              std::string_view stem) {
  json::Value record;
  ListingMembers members;
  // Until the head scan has its prompt it looks at the speaker and the message of each
  // record; after that only at a few plain members.
  const auto read_with_message = [&record](std::string_view line) {
    return read_listing_fields(line, true, record);
  };
  Head head;
  for (std::size_t i = 0; i < kHeadLines && !head.complete(); ++i) {
    const bool with_message = !head.first_prompt;
    const ListingWants wants{.session_id = !head.session_id || !head.cwd, .timestamp = !head.met_time};
    const auto read_members = [&](std::string_view line) { return read_listing_members(line, wants, members); };
    const LineRead read =
        with_message ? next_record(head_lines, read_with_message) : next_record(head_lines, read_members);
    if (read == LineRead::kEnd) {
      if (head_lines.error()) return std::nullopt;
      break;
    }
    if (read == LineRead::kBad) return std::nullopt;
    if (!with_message) {
      scan_head_members(members, head);
    } else if (!scan_head_record(record, head)) {
      return std::nullopt;
    }
  }
  Tail tail;
  for (std::size_t i = 0; i < kTailLines && !tail.complete(); ++i) {
    const ListingWants wants{.timestamp = !tail.last_time, .title = !tail.custom_title, .text = !tail.met_text};
    const LineRead read =
        next_record(tail_lines, [&](std::string_view line) { return read_listing_members(line, wants, members); });
    if (read == LineRead::kEnd) {
      if (tail_lines.error()) return std::nullopt;
      break;
    }
    if (read == LineRead::kBad || !scan_tail_members(members, tail)) return std::nullopt;
  }

  SessionSummary summary;
  if (head.session_id) {
    summary.id = std::move(*head.session_id);
  } else {
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    summary.id = std::string(stem);
  }
  if (tail.custom_title) {
    summary.title = truncate_chars(*tail.custom_title, 80);
  } else if (head.first_prompt) {
    summary.title = truncate_chars(*head.first_prompt, 80);
  } else if (head.cwd) {
    summary.title = last_path_component(*head.cwd);
  }
  summary.project_dir = std::move(head.cwd);
  summary.last_active_at = tail.last_time;
  return summary;
}

std::optional<SessionSummary> summarize_file(const std::filesystem::path& path) {
  auto file = OpenFile::open(path);
  if (!file || !file->is_regular()) return std::nullopt;
  const std::string name = path.filename().native();
  const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
  // The head scan mostly ends within a few short lines; longer ones take growing reads.
  ForwardLines head(file->fd(), 4 << 10);
  BackwardLines tail(file->fd(), file->size());
  auto summary = summarize_lines(head, tail, stem);
  if (summary) summary->source_path = platform::path_text(path);
  return summary;
}

// Each file is summarised on its own, so the files are shared out among a few threads
// and their summaries kept in walk order; a store of a handful of sessions is read on
// the calling thread alone.
std::vector<SessionSummary> list_sessions() {
  std::vector<fs::path> files;
  for (auto& entry : walk_projects()) {
    if (!is_session_file(entry) || entry.filename().native().starts_with("agent-")) continue;
    files.push_back(std::move(entry));
  }
  std::vector<std::optional<SessionSummary>> summaries(files.size());
  constexpr std::size_t kFilesPerThread = 16;
  const std::size_t helpers = std::min(platform::helper_threads(), files.size() / kFilesPerThread);
  platform::for_each_index(files.size(), helpers, [&](std::size_t i) { summaries[i] = summarize_file(files[i]); });
  std::vector<SessionSummary> out;
  out.reserve(files.size());
  for (auto& summary : summaries) {
    if (summary) out.push_back(std::move(*summary));
  }
  return out;
}

}  // namespace trovane::claude
