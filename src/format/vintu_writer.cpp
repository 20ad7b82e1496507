// Writing ".vintu" lines: compact JSON with sorted keys, optional message values
// written as null, message timestamps with the offset +00:00.
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "format/vintu_file.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"

namespace trovane::format {

void append_meta_line(std::string& out, const TrovaneSession& session) {
  out += "{\"_trovane\":";
  json::Writer(out).value(session.meta.to_value());
  out += ",\"session\":";
  json::Writer(out).value(session.session.to_value());
  out += ",\"type\":\"meta\"}";
}

// The keys are written straight in ascending byte order, which is the order a sorted
// JSON object of the whole line would give; blocks and metadata write their value forms
// straight from the records, so nothing is built only to be written.
Result<void> append_message_line(std::string& out, const TrovaneMessage& message) {
  if (message.metadata) {
    // Checked first, so a line that cannot be written leaves nothing behind.
    if (auto checked = model::check_flatten(*message.metadata); !checked) return checked;
  }
  out += "{\"content\":{\"blocks\":[";
  for (std::size_t i = 0; i < message.content.size(); ++i) {
    if (i > 0) out += ',';
    message.content[i].append_sorted(out);
  }
  out += "]},\"id\":";
  json::append_quoted(out, message.id);
  out += ",\"metadata\":";
  if (auto written = MessageMetadata::append_sorted(out, message.metadata); !written) return written;
  out += ",\"parent_id\":";
  if (message.parent_id) {
    json::append_quoted(out, *message.parent_id);
  } else {
    out += "null";
  }
  out += ",\"role\":";
  json::append_quoted(out, role_name(message.role));
  out += ",\"timestamp\":\"";
  append_datetime(out, message.timestamp, Zone::PlusZero);
  out += "\",\"turn_index\":";
  if (message.turn_index) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, *message.turn_index);
    out.append(buf, r.ptr);
  } else {
    out += "null";
  }
  out += ",\"type\":\"message\"}";
  return {};
}

Result<platform::AtomicFile> create_vintu_file(const std::filesystem::path& path,
                                               const std::string& path_text) {
  auto file = platform::AtomicFile::create(path);
  if (!file) return fail(std::move(file.error()).context("Failed to create vintu file: " + path_text));
  return file;
}

Result<void> write_vintu_file(const std::filesystem::path& path, const std::string& path_text,
                              const TrovaneSession& session) {
  auto file = create_vintu_file(path, path_text);
  if (!file) return fail(std::move(file.error()));
  return write_vintu_file(*file, session);
}

namespace {

// Writes the blocks handed to it in a thread of its own (started with the first one),
// in order, so that the next block is built while the last one goes to the file. After
// a failure nothing more is written and the first failure is kept. Where no thread can
// be started, each block is written at once by the caller.
class BlockWriter {
 public:
  explicit BlockWriter(platform::AtomicFile& file) : file_(file) {}
  ~BlockWriter() { (void)finish(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes the block's text, leaving `block` empty (with room) for the next one; fails
  // with an earlier block's failure, once that is known.
  Result<void> hand_over(std::string& block) {
    if (!started_) {
      started_ = true;
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // Then every block is written right here.
      }
    }
    if (!thread_.joinable()) {
      if (failure_) return fail(*failure_);
      auto written = file_.append(block);
      block.clear();
      if (!written) failure_ = written.error();
      return written;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_full_; });
    if (failure_) return fail(*failure_);
    pending_.swap(block);
    block.clear();
    pending_full_ = true;
    changed_.notify_all();
    return {};
  }

  // Waits until every block handed over is written (or dropped after a failure).
  Result<void> finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    if (failure_) return fail(*failure_);
    return {};
  }

 private:
  void run() {
    std::string writing;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_full_ || closing_; });
        if (!pending_full_) return;
        writing.swap(pending_);
        pending_full_ = false;
      }
      changed_.notify_all();
      if (!failed_) {
        auto written = file_.append(writing);
        if (!written) {
          std::lock_guard lock(mutex_);
          failure_ = written.error();
          failed_ = true;
        }
      }
      writing.clear();
    }
  }

  platform::AtomicFile& file_;
  bool started_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool pending_full_ = false;
  bool closing_ = false;
  bool failed_ = false;  // read and written by the writing thread only
  std::optional<Error> failure_;
};

}  // namespace

Result<void> write_vintu_file(platform::AtomicFile& target, const TrovaneSession& session) {
  // Lines are gathered into blocks of about a mebibyte, each written in one call, so
  // the file sees few large writes and memory holds a few blocks, not the file.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string block;
  block.reserve(kBlock + (kBlock >> 2));
  BlockWriter writer(target);
  append_meta_line(block, session);
  block += '\n';
  for (const auto& message : session.messages) {
    if (auto made = append_message_line(block, message); !made) {
      // A block that failed to be written before this line wins, as it came first.
      if (auto written = writer.finish(); !written) return written;
      return made;
    }
    block += '\n';
    if (block.size() >= kBlock) {
      if (auto handed = writer.hand_over(block); !handed) return handed;
    }
  }
  // The last block goes from here once the others are written: a session of less
  // than a block is written without a second thread.
  if (auto written = writer.finish(); !written) return written;
  if (auto written = target.append(block); !written) return written;
  // Leaving without commit() removes the temporary file and keeps any earlier file.
  return target.commit();
}

}  // namespace trovane::format
