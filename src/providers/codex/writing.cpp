// Import into Codex: the rollout file with its header and turns written whole first;
// then, under the store's lock and inside the thread table's transaction, the row, the
// file put in place and the index line, the table committed last.
#include "providers/codex/writing.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>

#include "platform/private_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/rollout_text.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/settings_files.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/timestamp_text.hpp"
#include "providers/common/message_text.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsertFailed = "Failed to insert thread into Codex SQLite";

// Imports a session by drawing one id and one moment and using both for the rollout path, the
// header, the index line and the thread row. The header goes first, then the lines of each turn,
// all through one writer that appends to a file still waiting for its commit. A failure before the
// commit therefore leaves no rollout file under its final name and no index line; a later failure
// leaves the earlier results in place. Git's answers are trimmed and fall back to empty text.
struct GitInfo {
  std::string branch;
  std::string commit_hash;
};

// The caller must have checked that the result holds a process output. A non-zero exit gives
// nothing; " feature/x\n" gives "feature/x".
std::optional<std::string> git_value(const Result<platform::ProcessOutput>& out) {
  if (!out->success()) return std::nullopt;
  return std::string(text::trim(text::lossy_utf8(out->out)));
}

// Branch and commit of the work tree holding the directory; a git that cannot start
// gives neither, a failing command leaves its value empty.
GitInfo git_info(const std::string& dir_text, const GitRunner& git) {
  auto branch = git({"-C", dir_text, "rev-parse", "--abbrev-ref", "HEAD"});
  if (!branch) return {};
  auto commit = git({"-C", dir_text, "rev-parse", "HEAD"});
  // A second command that cannot start also discards the branch already read.
  if (!commit) return {};
  return {git_value(branch).value_or(""), git_value(commit).value_or("")};
}

// The folders above a file that an import creates, removed again (when still empty)
// unless the import is kept, so that a failed import leaves the store as it was.
class NewFolders {
 public:
  explicit NewFolders(const fs::path& dir) {
    for (fs::path p = dir; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) break;
      missing_.push_back(p);
    }
  }
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders() {
    // Deepest first; rmdir leaves a folder that another import has put a file in.
    for (const fs::path& p : missing_) (void)::rmdir(p.c_str());
  }
  void keep() { missing_.clear(); }

 private:
  std::vector<fs::path> missing_;
};

}  // namespace

ImportHooks system_import_hooks() {
  return ImportHooks{
      [] { return platform::now_utc(); },
      [] { return platform::uuid_v4(); },
      [](const std::vector<std::string>& args) { return platform::run_process("git", args); },
      ChangeHooks{},
  };
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir,
                                   const ImportHooks& hooks) {
  const std::string id = hooks.new_uuid();
  const DateTime moment = hooks.now();
  const std::string dir_text = platform::path_text(target_dir);

  // Folder and name come from the one moment, so they always agree on the day.
  const std::string stamp = format_datetime(DateTime{moment.seconds, 0}, Zone::Z);
  const fs::path day = codex_home() / "sessions" / stamp.substr(0, 4) / stamp.substr(5, 2) / stamp.substr(8, 2);
  std::string name_time = stamp.substr(0, 19);
  for (std::size_t i = 11; i < name_time.size(); ++i) {
    if (name_time[i] == ':') name_time[i] = '-';
  }
  const fs::path rollout = day / ("rollout-" + name_time + "-" + id + ".jsonl");
  NewFolders folders(day);
  if (auto made = platform::create_private_dirs(day); !made) return fail(made.error());

  // The whole file is written and synced under its temporary name before the store is
  // locked; only the steps that make the session visible run under the lock.
  auto file = platform::NewPrivateFile::create(rollout);
  if (!file) return fail(file.error());
  RolloutSink sink([&](std::string_view text) { return file->append(text); });
  const GitInfo git = git_info(dir_text, hooks.git);
  const RolloutHeader header{id,         moment,          dir_text,           base_instructions(session.messages),
                             git.branch, git.commit_hash, read_cli_version(), read_model_provider()};
  if (auto r = write_rollout(header, session.messages, hooks.new_uuid, sink); !r) return fail(r.error());
  if (auto r = sink.finish(); !r) return fail(r.error());
  if (auto r = file->finish(); !r) return fail(r.error());

  const std::string thread_name =
      first_user_text(session.session.title, session.messages).value_or(kDefaultThreadName);
  // An empty first prompt would keep the session out of the agent's picker.
  std::optional<std::string> prompt = first_user_text(std::nullopt, session.messages);
  if (!prompt || prompt->empty()) prompt = thread_name;
  // git runs here, before the lock, and only for a table that will take the row.
  std::error_code ec;
  const std::string branch = fs::exists(database_path(), ec) ? thread_git_branch(dir_text, hooks.git) : "main";
  const NewThread thread{id,    platform::path_text(rollout), dir_text, thread_name, std::move(*prompt), branch,
                         moment};

  auto change = StoreChange::begin(
      hooks.change, fmt::format("Failed to open Codex SQLite: {}", platform::path_text(database_path())),
      kInsertFailed);
  if (!change) return fail(std::move(change.error()));
  if (ThreadTransaction* table = change->table()) {
    if (auto ready = change->step(kStepThreadRow); !ready) return fail(ready.error());
    if (auto r = table->record(thread); !r) return fail(r.error());
  }
  if (auto ready = change->step(kStepRollout); !ready) return fail(ready.error());
  if (auto r = file->commit(); !r) return fail(r.error());
  change->on_undo([rollout] { (void)::unlink(rollout.c_str()); });
  if (auto ready = change->step(kStepIndex); !ready) return fail(ready.error());
  auto line = append_index_line(index_path(), id, thread_name, moment);
  if (!line) return fail(line.error());
  auto appended = std::make_shared<platform::AppendedLine>(std::move(*line));
  change->on_undo([appended] { appended->undo(); });
  if (auto r = change->commit(); !r) {
    // A failed commit is the table's own error, told as the insert's.
    return fail(std::move(r.error()).context(kInsertFailed));
  }
  folders.keep();
  return id;
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir) {
  return import_session(session, target_dir, system_import_hooks());
}

}  // namespace trovane::codex
