// Import into Claude Code: the project folder, the session's side folder and the
// session file, written whole or not at all.
#include "providers/claude/writing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/block_writer.hpp"
#include "platform/parallel.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/import_records.hpp"
#include "providers/claude/project_folder.hpp"
#include "providers/claude/store.hpp"
#include "providers/common/base_instructions.hpp"
#include "providers/common/message_text.hpp"
#include "providers/common/tool_results.hpp"

namespace trovane::claude {

namespace {

constexpr const char* kDefaultTitle = "Imported session";
constexpr const char* kDefaultBranch = "main";

// The folders one import made, newest last, so that a failed import can take them
// away again. Folders that held something before are never in the list.
class CreatedFolders {
 public:
  CreatedFolders() = default;
  CreatedFolders(const CreatedFolders&) = delete;
  CreatedFolders& operator=(const CreatedFolders&) = delete;
  ~CreatedFolders() {
    if (kept_) return;
    // Newest first; a folder that others filled in the meantime is not empty and
    // stays (remove() only takes empty folders).
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code ec;
      fs::remove(*it, ec);
    }
  }

  // Creates `dir` and each missing folder above it.
  Result<void> make(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(p, ec))) break;
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // Private, as the agent makes its own folders: conversations are no one else's.
      if (::mkdir(it->c_str(), 0700) == 0) {
        made_.push_back(*it);
      } else if (errno != EEXIST) {
        return fail(Error::from_os(errno));
      }
    }
    // The folder may already be there; it must be a folder all the same.
    std::error_code ec;
    if (!fs::is_directory(fs::status(dir, ec))) {
      return fail(Error::from_os(ec ? ec : std::make_error_code(std::errc::not_a_directory)));
    }
    return {};
  }

  void keep() { kept_ = true; }

 private:
  std::vector<fs::path> made_;
  bool kept_ = false;
};

// The records go to the file in blocks of about a mebibyte, written by a second thread
// while the next block is built, so the file sees few large writes and memory holds a
// few blocks, not the file; nobody sees the temporary file before the commit, so
// nothing is lost by not writing each line at once.
class RecordBlocks {
 public:
  explicit RecordBlocks(platform::AtomicFile& file) : writer_(file) { block_.reserve(kBlock + (kBlock >> 2)); }

  std::string& text() { return block_; }
  // Ends the record just appended to text() and hands the block over once it is full.
  Result<void> end_record() {
    block_ += '\n';
    if (block_.size() < kBlock) return {};
    return writer_.hand_over(block_);
  }
  // Whole records, taken from `records` (which is left empty): joined to the block
  // while they are few, else handed over as they are after the block, so that long
  // runs are never copied.
  Result<void> add(std::string& records) {
    if (block_.size() + records.size() < kBlock && records.size() < kBlock / 8) {
      block_ += records;
      records.clear();
      return {};
    }
    if (!block_.empty()) {
      if (auto handed = writer_.hand_over(block_); !handed) return handed;
    }
    return writer_.hand_over(records);
  }
  // The last block goes from here once the others are written: a session of less than
  // a block is written without a second thread.
  Result<void> flush() {
    auto written = writer_.finish(block_);
    block_.clear();
    return written;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  platform::BlockWriter writer_;
  std::string block_;
};

// The message records, planned one after another (so their ids are drawn in file
// order) a window at a time and then written out on a few threads, each run of records
// into a text of its own, the texts taken in order. Writing the text was most of an
// import once the reading ran on several threads; planning is the serial part, so a
// window is written on the other threads while the next one is planned here.
class RecordWindow {
 public:
  RecordWindow(const RecordContext& context, RecordBlocks& out) : records_(context), out_(out) {}
  RecordWindow(const RecordWindow&) = delete;
  RecordWindow& operator=(const RecordWindow&) = delete;
  // A window still being written refers to this one's records.
  ~RecordWindow() {
    if (writing_.valid()) writing_.wait();
  }

  Result<void> add(RecordSource source) {
    Window& window = windows_[filling_];
    window.planned.push_back(records_.plan(std::move(source), window.ids));
    if (window.planned.size() < window_) return {};
    return hand_over();
  }

  // Writes every record planned so far and hands its text on.
  Result<void> finish() {
    if (auto r = hand_over(); !r) return r;
    return hand_over();
  }

 private:
  struct Window {
    std::vector<PlannedRecord> planned;
    std::string ids;  // the texts of the planned records' ids
    std::vector<std::string> texts;
    std::size_t runs = 0;
  };

  static void write(const MessageRecords& records, Window& window, std::size_t helpers) {
    const std::size_t count = window.planned.size();
    window.runs = (count + kRun - 1) / kRun;
    if (window.texts.size() < window.runs) window.texts.resize(window.runs);
    platform::for_each_index(window.runs, window.runs > 1 ? helpers : 0, [&](std::size_t run) {
      std::string& text = window.texts[run];
      text.clear();
      for (std::size_t i = run * kRun; i < count && i < (run + 1) * kRun; ++i) {
        records.append(text, window.planned[i], window.ids);
        text += '\n';
      }
    });
  }

  // The window just planned goes to be written as text on other threads, and the text
  // of the one before it to the file meanwhile, which may wait for the disk.
  Result<void> hand_over() {
    const bool earlier = pending_;
    const int earlier_index = writing_index_;
    if (earlier && writing_.valid()) writing_.get();
    pending_ = false;
    Window& window = windows_[filling_];
    if (!window.planned.empty()) {
      writing_index_ = filling_;
      pending_ = true;
      // The thread that writes the window takes the place of this one among the helpers;
      // without helpers (on one core) it is written here, as another thread would only
      // take turns with this one.
      bool handed = false;
      if (helpers_ > 0) {
        try {
          writing_ = std::async(std::launch::async, [this, &window] { write(records_, window, helpers_ - 1); });
          handed = true;
        } catch (const std::system_error&) {
          // No thread to be had: written here.
        }
      }
      if (!handed) write(records_, window, helpers_);
      filling_ ^= 1;
    }
    if (!earlier) return {};
    return take(windows_[earlier_index]);
  }

  // The texts of a written window, to the file in order; the window is then free.
  Result<void> take(Window& window) {
    for (std::size_t run = 0; run < window.runs; ++run) {
      if (auto added = out_.add(window.texts[run]); !added) return added;
    }
    window.planned.clear();
    window.ids.clear();
    window.runs = 0;
    return {};
  }

  static constexpr std::size_t kRun = 256;
  static constexpr std::size_t kWindow = 8 * kRun;
  // On one core a window is planned and written by the same thread, one after the
  // other: a window of one run is still in the core's cache when it is written, where
  // one of eight runs had to be read back from memory (a tenth of a one-core import).
  static constexpr std::size_t kOneCoreWindow = kRun;
  MessageRecords records_;
  RecordBlocks& out_;
  // Asked once: the answer is a system call, and a window on one core is short.
  const std::size_t helpers_ = platform::helper_threads();
  const std::size_t window_ = helpers_ > 0 ? kWindow : kOneCoreWindow;
  Window windows_[2];
  int filling_ = 0;
  int writing_index_ = 0;
  bool pending_ = false;  // a window is being written, its texts still to be taken
  std::future<void> writing_;
};

// The model API refuses a tool_result whose call it has not seen, so an output cut out
// of an assistant message is kept only when its call was written before it: in an
// earlier assistant message or earlier in its own. Nearly always the call stands just
// before its output, and is found there; only when it is not are the calls written so
// far gathered (from where the last gathering ended), so most sessions never build the
// set. The ids are views into the session, which outlives the writing.
class WrittenCalls {
 public:
  explicit WrittenCalls(const std::vector<TrovaneMessage>& messages) : messages_(messages) {}

  // Whether a call named `id` was written before block `at` of message `index`; the
  // questions come in the order of the file.
  bool answered(std::size_t index, std::size_t at, std::string_view id) {
    const std::vector<ContentBlock>& blocks = messages_[index].content;
    for (std::size_t i = at, near = 0; i > 0 && near < kNear; --i, ++near) {
      const auto* call = blocks[i - 1].as<ContentBlock::ToolUse>();
      if (call && call->id == id) return true;
    }
    for (; message_ < index; ++message_, block_ = 0) {
      const TrovaneMessage& earlier = messages_[message_];
      if (earlier.role == Role::Assistant && !is_agent_base_instructions(earlier)) note(earlier.content, kAtEnd);
    }
    note(blocks, at);
    return ids_.contains(id);
  }

 private:
  static constexpr std::size_t kNear = 8;
  static constexpr std::size_t kAtEnd = static_cast<std::size_t>(-1);

  // The calls among blocks [block_, end) of the message being gathered.
  void note(const std::vector<ContentBlock>& blocks, std::size_t end) {
    end = std::min(end, blocks.size());
    for (; block_ < end; ++block_) {
      if (const auto* call = blocks[block_].as<ContentBlock::ToolUse>()) ids_.insert(call->id);
    }
  }

  const std::vector<TrovaneMessage>& messages_;
  std::unordered_set<std::string_view> ids_;
  // Every call before block `block_` of message `message_` is in `ids_`.
  std::size_t message_ = 0;
  std::size_t block_ = 0;
};

Result<void> write_session_file(platform::AtomicFile& file, const TrovaneSession& session,
                                const RecordContext& context) {
  const std::string title = first_user_text(session.session.title, session.messages).value_or(kDefaultTitle);
  RecordBlocks out(file);
  append_permission_mode_record(out.text(), context.session_id);
  if (auto r = out.end_record(); !r) return r;
  append_custom_title_record(out.text(), context.session_id, title);
  if (auto r = out.end_record(); !r) return r;

  RecordWindow records(context, out);
  const std::vector<TrovaneMessage>& messages = session.messages;
  WrittenCalls calls(messages);
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const TrovaneMessage& message = messages[index];
    // Another agent's system prompt would reach the model here as the user's own words.
    if (is_agent_base_instructions(message)) continue;
    if (!is_cut_at_tool_results(message)) {
      if (auto r = records.add(RecordSource::whole(message)); !r) return r;
      continue;
    }
    // The pieces are runs of the message's blocks, written where they stand.
    const std::vector<ContentBlock>& blocks = message.content;
    for (std::size_t from = 0, end = 0; from < blocks.size(); from = end) {
      end = tool_result_piece_end(blocks, from);
      RecordSource piece = RecordSource::whole(message);
      piece.blocks = piece.blocks.subspan(from, end - from);
      if (blocks[from].as<ContentBlock::ToolResult>()) {
        // The model and usage belong to the reply, not to the tool's output.
        piece.role = Role::Tool;
        piece.metadata = nullptr;
        for (std::size_t i = 0; i < piece.blocks.size(); ++i) {
          if (!calls.answered(index, from, piece.blocks[i].as<ContentBlock::ToolResult>()->tool_use_id)) {
            piece.dropped.push_back(static_cast<std::uint32_t>(i));
          }
        }
        if (piece.dropped.size() == piece.blocks.size()) continue;
      }
      if (auto r = records.add(std::move(piece)); !r) return r;
    }
  }
  if (auto r = records.finish(); !r) return r;
  // The agent and the listing take the title from the end of the file; the record
  // near the top alone would not be seen on a long conversation.
  if (!session.messages.empty()) {
    append_custom_title_record(out.text(), context.session_id, title);
    if (auto r = out.end_record(); !r) return r;
  }
  if (auto r = out.flush(); !r) return r;
  return file.commit();
}

}  // namespace

ImportHooks system_import_hooks() {
  return ImportHooks{[] { return platform::uuid_v4(); }, [](const std::string& dir) { return git_branch(dir); }};
}

std::optional<std::string> git_branch(const std::string& dir_text) {
  Result<std::string> out = platform::run_capture("git", {"-C", dir_text, "rev-parse", "--abbrev-ref", "HEAD"});
  if (!out) return std::nullopt;
  return std::string(text::trim(text::lossy_utf8(*out)));
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir,
                                   const ImportHooks& hooks) {
  const std::string session_id = hooks.new_uuid();
  const std::string dir_text = platform::path_text(target_dir);
  const fs::path project = projects_dir() / project_folder_name(dir_text);
  const fs::path side = project / session_id;

  CreatedFolders created;
  if (auto r = created.make(project); !r) return fail(r.error());

  RecordContext context{session_id, dir_text, hooks.git_branch(dir_text).value_or(kDefaultBranch), hooks.new_uuid};
  const fs::path session_file = project / (session_id + ".jsonl");
  Result<platform::AtomicFile> file = platform::AtomicFile::create(session_file, 0600);
  if (!file) return fail(file.error());
  // Without a commit the temporary file goes with `file`, and the folders with `created`.
  if (auto r = write_session_file(*file, session, context); !r) return fail(r.error());
  // The side folder comes only once the session file is in place, so an interrupted
  // import never leaves a side folder without its session.
  for (const fs::path& dir : {side, side / "tool-results", side / "subagents"}) {
    if (auto r = created.make(dir); !r) {
      ::unlink(session_file.c_str());
      return fail(r.error());
    }
  }
  created.keep();
  return session_id;
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir) {
  return import_session(session, target_dir, system_import_hooks());
}

}  // namespace trovane::claude
