// One change to Codex's store (an import, a removal, a rename), made whole or not at
// all, and never at the same time as another trovane's change to the same store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/folder_lock.hpp"
#include "platform/interrupt_cleanup.hpp"
#include "providers/codex/thread_table.hpp"

namespace trovane::codex {

// Seams for tests: a step made to fail, and the moment before the index is replaced.
struct ChangeHooks {
  // Runs before each named step of a change; an error it gives is that step's failure.
  std::function<Result<void>(std::string_view step)> before_step;
  // Runs just before a rewritten index is checked against the one it was read from,
  // after every check right before its rename, and right after the rename.
  std::function<void()> before_index_replace;
  std::function<void()> index_last_moment;
  std::function<void()> index_after_rename;
};

// The steps' names, as ChangeHooks::before_step sees them.
inline constexpr std::string_view kStepThreadRow = "thread row";
inline constexpr std::string_view kStepRollout = "rollout file";
inline constexpr std::string_view kStepIndex = "index";
inline constexpr std::string_view kStepCommit = "commit";

// begin() takes the lock on the ".codex" folder that every change holds from reading the
// index to its last write, then the thread table's write transaction, before any file
// is touched. Each file step then leaves its undo and its keep here. commit() commits
// the table last and keeps the file steps; a failure there, or a change that goes
// without commit(), takes every file step back (newest first) and rolls the table back.
// From begin() to the end, SIGINT and SIGTERM wait, so no step is cut in two.
class StoreChange {
 public:
  // The contexts are those of ThreadTransaction::begin.
  static Result<StoreChange> begin(const ChangeHooks& hooks, const std::string& open_context = {},
                                   const std::string& begin_context = {});
  StoreChange(StoreChange&& other) noexcept
      : lock_(std::move(other.lock_)),
        hooks_(other.hooks_),
        deferred_(std::move(other.deferred_)),
        table_(std::move(other.table_)),
        undo_(std::move(other.undo_)),
        keep_(std::move(other.keep_)),
        settled_(std::exchange(other.settled_, true)) {}
  StoreChange& operator=(StoreChange&&) = delete;
  ~StoreChange();

  // The thread table, or nothing when the store has no database.
  ThreadTransaction* table() { return table_ ? &*table_ : nullptr; }
  // The test hook of a step: an error means the step failed before it began.
  Result<void> step(std::string_view name) const;
  void on_undo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  void on_keep(std::function<void()> keep) { keep_.push_back(std::move(keep)); }
  const ChangeHooks& hooks() const { return *hooks_; }
  Result<void> commit();

 private:
  StoreChange(platform::FolderLock lock, const ChangeHooks& hooks) : lock_(std::move(lock)), hooks_(&hooks) {}
  void take_back();
  // Declared so that the table goes first and a held signal is acted on only then.
  platform::FolderLock lock_;
  const ChangeHooks* hooks_;
  std::unique_ptr<platform::InterruptsDeferred> deferred_;
  std::optional<ThreadTransaction> table_;
  std::vector<std::function<void()>> undo_;
  std::vector<std::function<void()>> keep_;
  bool settled_ = false;
};

// Turns the index's lines into the lines to write in their place, or nothing to leave
// the index as it is; an error ends the change.
using IndexRewrite =
    std::function<Result<std::optional<std::vector<std::string>>>(std::vector<std::string> lines)>;

// Rewrites "session_index.jsonl" as a step of the change: read, rewritten, and put in
// place with every line the agent appended meanwhile carried after the rewritten ones
// (IndexReplacement::put_carrying); started over from the new content when the index
// was replaced meanwhile or its last line was still being written (kIndexRetries), then
// given up with the index as it was. True when the index was replaced; false when
// there is none or `rewrite` left it alone.
Result<bool> rewrite_index(StoreChange& change, const IndexRewrite& rewrite);

}  // namespace trovane::codex
